// The folder-link helper makes host links through the shell tests' scaffolding.
#include "shell/ShellTestUtil.cpp"
