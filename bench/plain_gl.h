// The plain OpenGL side of the drawing benchmarks: a hidden window with an OpenGL 3.3 core context of its own,
// and programs built from source text.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <initializer_list>

struct PlainGlContext {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

// A hidden window of the given size with an OpenGL 3.3 core context, made current; false, with nothing left
// open, when either cannot be made.
inline bool OpenPlainGlContext(PlainGlContext& gl, int width, int height, const char* title = "")
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    gl.window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    gl.context = gl.window ? SDL_GL_CreateContext(gl.window) : nullptr;
    if (!gl.context) {
        if (gl.window)
            SDL_DestroyWindow(gl.window);
        gl.window = nullptr;
        return false;
    }
    SDL_GL_MakeCurrent(gl.window, gl.context);
    return true;
}

inline void ClosePlainGlContext(PlainGlContext& gl)
{
    SDL_GL_DeleteContext(gl.context);
    SDL_DestroyWindow(gl.window);
    gl = PlainGlContext();
}

inline GLuint PlainGlStage(GLenum kind, const char* text)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// A program of the two stages with the attributes bound to the locations 0, 1, ... in their order, linked.
inline GLuint PlainGlProgram(const char* vertex, const char* fragment, std::initializer_list<const char*> attributes)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, PlainGlStage(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, PlainGlStage(GL_FRAGMENT_SHADER, fragment));
    GLuint location = 0;
    for (const char* name : attributes)
        glBindAttribLocation(program, location++, name);
    glLinkProgram(program);
    return program;
}
