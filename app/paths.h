// Where the program's data folder is.
#pragma once

#include <string>

// The installed data folder, "/opt/apps/<application id>/files/", or the folder named by the environment
// variable OSTRELSCAN_DATA_DIR when it is set (tests and development runs); always ends in "/".
std::string dataFolder();
