// Host commands (unzip reading what the program wrote) come from the shell tests' scaffolding.
#include "shell/ShellTestUtil.cpp"
