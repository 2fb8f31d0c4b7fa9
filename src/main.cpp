#include "cmd/root.h"

int main(int argc, char** argv) { return dynamicdns::cmd::Execute(argc, argv); }
