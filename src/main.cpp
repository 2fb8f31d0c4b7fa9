#include "cmd/root.h"

int main(int argc, char** argv) { return dynamicdns::cmd::Main(argc, argv); }
