#pragma once

// The program's version, as the project declares it ("0.1").
const char *corvinaVersion();
