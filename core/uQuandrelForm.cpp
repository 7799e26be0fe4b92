#include "core/uQuandrelForm.h"
