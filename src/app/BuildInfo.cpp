/*
 * Reports when this source was last compiled, not when the program was linked.
 */
#include "app/RunFlow.h"

std::string BuildDate()
{
    return __DATE__;
}

std::string BuildTime()
{
    return __TIME__;
}
