// Giving back the resident pages of the program's own code and constants.
#pragma once

namespace dynamicdns::mem {

// Drops this process's mapping of the pages of the program file's read-only segments (code,
// constants, symbol tables) that are resident now. They are never written, so their content is
// the file's: a page that is used again is mapped back from the page cache (or the file) on first
// touch. Lowers the resident size by what start-up touched and the rest of the process no longer
// needs; the writable segments, the heap and the libraries are left alone.
void DropProgramPages();

}  // namespace dynamicdns::mem
