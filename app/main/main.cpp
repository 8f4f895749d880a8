/*
 * Process entry: passes the command line to Console_Main and returns its status.
 */
#include "app/console.h"

int main(int argc, char** argv) { return Console_Main(argc, argv); }
