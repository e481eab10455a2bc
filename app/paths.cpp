#include "app/paths.h"

#include <cstdlib>

std::string dataFolder()
{
    const char* over = std::getenv("OSTRELSCAN_DATA_DIR");
    std::string folder = (over && *over) ? over : "/opt/apps/" OSTRELSCAN_APP_ID "/files/";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}
