#include "version.h"

const char *corvinaVersion()
{
    return CORVINA_VERSION;
}
