// fuwari_cfg: the stack's components and static APIs, constructed before
// main in this order, and the framework's main routine.
#include "cfg/fuwari.h"

namespace {

fuwari::CoreParser coreParser;
fuwari::ConfigurationFileGenerator generator;
fuwari::StaticAPI_INCLUDE includeApi;
fuwari::StaticAPI_TCP_CRE_REP tcpCreRep;
fuwari::StaticAPI_TCP_CRE_CEP tcpCreCep;
fuwari::StaticAPI_UDP_CRE_CEP udpCreCep;

}  // namespace

int main(int argc, char **argv) { return cfg::runProgram(argc, argv); }
