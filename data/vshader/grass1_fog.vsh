// Vertex program: position through c0..c3; eye distance for fog.
uniform vec4 vs_c[16];
in vec3 in_position0;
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
    v_texcoord2 = vec4(0.0);
    v_texcoord3 = vec4(0.0);
    v_color0 = vec4(1.0);
    v_fog = gl_Position.w;
}
