#include "platform/vcl/IniFiles.h"
