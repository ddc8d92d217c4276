// Vertex program: position through c0..c3; lighting from the normal and the light direction in c5.
uniform vec4 vs_c[16];
in vec3 in_position0;
in vec3 in_normal0;
in vec4 in_texcoord0;
in vec4 in_texcoord1;
out vec4 v_color0;
out vec4 v_texcoord0;
out vec4 v_texcoord1;
out vec4 v_texcoord2;
out vec4 v_texcoord3;
out float v_fog;

void main()
{
    vec3 position = in_position0;
    vec4 p = vec4(position, 1.0);
    // c0..c3 hold the transposed world-view-projection matrix.
    gl_Position = vec4(dot(p, vs_c[0]), dot(p, vs_c[1]), dot(p, vs_c[2]), dot(p, vs_c[3]));
    v_texcoord0 = in_texcoord0;
    v_texcoord1 = in_texcoord1;
    vec3 n = normalize(in_normal0);
    vec3 l = normalize(vs_c[5].xyz + vec3(0.0, 0.0, 1e-4));
    v_texcoord2 = vec4(l * 0.5 + 0.5, 1.0);
    v_texcoord3 = vec4(reflect(-l, n), 0.0);
    v_color0 = vec4(vec3(max(dot(n, l), 0.0)) * vs_c[6].rgb + vs_c[7].rgb, 1.0);
    v_fog = 0.0;
}
