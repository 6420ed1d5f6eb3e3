#pragma once
// The folder-link helper lives with the other shared test helpers.
#include "common/FolderLink.h"
