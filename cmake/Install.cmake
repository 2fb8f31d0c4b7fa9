# Installation and packaging rules (filled in with the install work).
