// A small command-line engine: nested commands, boolean flags with shorthands, generated help,
// suggestions for mistyped commands, and shell completion. The texts it prints are fixed.
#pragma once
// Declarations are added by the command-line engine.
