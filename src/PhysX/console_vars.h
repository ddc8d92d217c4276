// Physics globals the developer console reaches, and the physics console commands.
#pragma once

#include <string>

extern float ContactMult1; // "mult1": first factor of the contact modification
extern float ContactMult2; // "mult2": second factor

// The "nx_" commands: 1 when they acted, 0 otherwise.
float nx_vis(const char* name, const std::string& args);
float nx_tm(const char* name, const std::string& args);
float nx_act(const char* name, const std::string& args);
float nx_actHW(const char* name, const std::string& args);
float nx_cr(const char* name, const std::string& args);
float nx_stats(const char* name, const std::string& args);
float nx_trace_contacts(const char* name, const std::string& args);
float nx_disable_raycast(const char* name, const std::string& args);
