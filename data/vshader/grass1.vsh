// Vertex program: a baked grass vertex (world position, colour, texture coordinates and its blade weight, 0 at the
// root) swayed by its weight: the blade's tip circles about its rest place, c18.w units out, at c11.x radians a
// second of the time in c1.x, out of step across the field by c18.z radians a unit; then through the transposed
// view-projection in c4..c7.
uniform vec4 vs_c[20];
in vec3 in_position0;
in vec4 in_color0;
in vec4 in_texcoord0;
out vec4 v_color0;
out vec4 v_texcoord0;
out float v_fog;

void main()
{
    float weight = in_texcoord0.z;
    float phase = vs_c[1].x * vs_c[11].x + (in_position0.x + in_position0.z) * vs_c[18].z;
    vec3 position = in_position0 + vec3(sin(phase), 0.0, cos(phase)) * (vs_c[18].w * weight);
    vec4 p = vec4(position, 1.0);
    gl_Position = vec4(dot(p, vs_c[4]), dot(p, vs_c[5]), dot(p, vs_c[6]), dot(p, vs_c[7]));
    v_color0 = in_color0;
    v_texcoord0 = vec4(in_texcoord0.xy, 0.0, 1.0);
    v_fog = 0.0;
}
