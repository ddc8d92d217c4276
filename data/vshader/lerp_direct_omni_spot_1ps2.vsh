// Vertex program: the mesh blended towards its tween mesh by c11.x, lit by the ambient colour in c5 and by
// up to 1 light(s), light i switched on as an omni light by b[3i], a directional one by b[3i+1] or a spot
// by b[3i+2], its values at c[12+5i]: object-space position, direction (pointing at the light), fall-off
// (y the radius, z one over the radius less the start of the fall-off), spot cone (x the cosine of its edge,
// y one over the width of the soft edge in cosines) and colour. Plain Lambert diffuse with linear fall-off.
uniform vec4 vs_c[32];
uniform bool vs_b[16];
in vec3 in_position0;
in vec3 in_normal0;
in vec4 in_texcoord0;
in vec3 in_position1;
in vec3 in_normal1;
out vec4 v_color0;
out vec4 v_texcoord0;
out float v_fog;

const int LIGHTS = 1;

vec3 Unit(vec3 v)
{
    float l = length(v);
    return l > 0.0 ? v / l : vec3(0.0);
}

void main()
{
    float t = vs_c[11].x;
    vec4 p = vec4(mix(in_position0, in_position1, t), 1.0);
    vec3 n = Unit(mix(in_normal0, in_normal1, t));
    // c0..c3 hold the transposed world-view-projection matrix.
    gl_Position = vec4(dot(p, vs_c[0]), dot(p, vs_c[1]), dot(p, vs_c[2]), dot(p, vs_c[3]));
    vec3 colour = vs_c[5].rgb;
    for (int i = 0; i < LIGHTS; ++i) {
        int r = 12 + 5 * i;
        vec3 toLight;
        float reach = 1.0;
        if (vs_b[3 * i + 1]) {
            toLight = Unit(vs_c[r + 1].xyz);
        } else if (vs_b[3 * i] || vs_b[3 * i + 2]) {
            vec3 d = vs_c[r].xyz - p.xyz;
            toLight = Unit(d);
            reach = clamp((vs_c[r + 2].y - length(d)) * vs_c[r + 2].z, 0.0, 1.0);
            if (vs_b[3 * i + 2])
                reach *= clamp((dot(toLight, Unit(vs_c[r + 1].xyz)) - vs_c[r + 3].x) * vs_c[r + 3].y, 0.0, 1.0);
        } else {
            continue;
        }
        colour += max(dot(n, toLight), 0.0) * reach * vs_c[r + 4].rgb;
    }
    v_color0 = vec4(clamp(colour, 0.0, 1.0), vs_c[10].y);
    v_texcoord0 = in_texcoord0;
    // The eye (c9) is in object space too: the distance holds for meshes drawn without scaling.
    v_fog = length(vs_c[9].xyz - p.xyz);
}
