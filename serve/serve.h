// kestrova serve: labels over HTTP, for the programs that ask for them by URL.
#pragma once

namespace kestrova::cli {

// Runs the server with the words after "serve" (argv[0] is "serve") until
// SIGINT or SIGTERM, and returns the exit status: 0 when it stopped on a
// signal after answering the requests in progress, 1 when it could not
// listen, 2 for a usage error.
int Serve(int argc, char** argv);

}  // namespace kestrova::cli
