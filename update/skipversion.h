#pragma once

// The version code the user chose to skip: "Update/SkipVersionNumber" in settings.ini (0, absent,
// means none).
int getSkipVersionNumber();
void setSkipVersionNumber(int version);
