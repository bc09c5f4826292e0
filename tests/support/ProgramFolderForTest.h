#pragma once

#include "platform/ProgramFolder.h"
#include "support/TempFolder.h"

// A temporary folder that the program takes for its own folder while the object lives; the real
// lookup is restored afterwards.
class CProgramFolderForTest : public CTempFolder {
public:
    CProgramFolderForTest() { platform::SetProgramFolderForTest(Path()); }
    ~CProgramFolderForTest() { platform::SetProgramFolderForTest(""); }
};
