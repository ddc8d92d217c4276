// Vertex program of depth sprites: position through c0..c3 (the transposed view-projection); vertex colour and
// texture coordinates passed on; the clip-space x, y and w in texture coordinate 1 for the scene-depth lookup;
// the eye distance for fog.
uniform vec4 vs_c[16];
in vec3 in_position0;
in vec4 in_color0;
in vec4 in_texcoord0;
out vec4 v_color0;
out vec4 v_texcoord0;
out vec4 v_texcoord1;
out vec4 v_texcoord2;
out vec4 v_texcoord3;
out float v_fog;

void main()
{
    vec4 p = vec4(in_position0, 1.0);
    gl_Position = vec4(dot(p, vs_c[0]), dot(p, vs_c[1]), dot(p, vs_c[2]), dot(p, vs_c[3]));
    v_texcoord0 = in_texcoord0;
    v_texcoord1 = vec4(gl_Position.xy, gl_Position.w, 0.0);
    v_texcoord2 = vec4(0.0);
    v_texcoord3 = vec4(0.0);
    v_color0 = in_color0;
    v_fog = gl_Position.w;
}
