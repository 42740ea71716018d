#include "common/Login.h"

void StartupLogin() {}
