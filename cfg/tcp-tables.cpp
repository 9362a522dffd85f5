// The TCP tables of fuwari_cfg.c: the reception points and the endpoints.
#include "cfg/entry-order.h"
#include "cfg/fuwari.h"

namespace fuwari {

using cfg::Directory;

void FuwariCfg::writeTcpRepTable(ConfigurationFileGenerator &, FuwariCfg &file, Directory &node) {
  file.movePart("tcp_create_rep");
  // An empty table still defines its names: the count is 0 and the highest ID works out as
  // TMIN_TCP_CREPID - 1, one below the first valid ID.
  if (node.size() == 0) {
    file << "#define TNUM_TCP_CREPID\t0\n\n"
         << "const ID tmax_tcp_crepid = (TMIN_TCP_CREPID + TNUM_TCP_CREPID - 1);\n\n"
         << "__EMPTY_LABEL(T_TCP_CREP,tcp_crep);\n\n";
    return;
  }
  file << "#define TNUM_TCP_CREPID\t" << node.size() << "\n\n"
       << "const ID tmax_tcp_crepid = (TMIN_TCP_CREPID + TNUM_TCP_CREPID - 1);\n\n";
  file << "T_TCP_CREP tcp_crep[TNUM_TCP_CREPID] = {\n";
  for (auto &[id, e] : entryOrder(node))
    file << "\t{\n"
         << "\t\t" << parameter(*e, "repatr") << ",\n"
         << "\t\t{ " << parameter(*e, "myipaddr") << ", " << parameter(*e, "myportno") << " },\n"
         << "\t\t},\n";
  file << "\t};\n\n";
}

// Unlike the reception points, an empty list of endpoints writes nothing at all, not even a count
// of 0.
void FuwariCfg::writeTcpCepTable(ConfigurationFileGenerator &, FuwariCfg &file, Directory &node) {
  if (node.size() == 0) return;
  file.movePart("tcp_create_cep");
  file << "#define TNUM_TCP_CCEPID\t" << node.size() << "\n\n"
       << "const ID tmax_tcp_ccepid = (TMIN_TCP_CCEPID + TNUM_TCP_CCEPID - 1);\n\n";
  file << "T_TCP_CCEP tcp_ccep[TNUM_TCP_CCEPID] = {\n";
  // k has to run from 1 in step with FuwariKernCfg::writeTcpCep, which creates the kernel objects
  // of these names. The second row, for example, refers to SEM_TCP_CEP_LOCK2.
  unsigned k = 1;
  for (auto &[id, e] : entryOrder(node)) {
    file << "\t{\n";
    // The C initialiser is positional, so this order must match the members of T_TCP_CCEP. An
    // empty callback leaves a line with just a comma.
    for (const char *p : {"cepatr", "sbuf", "sbufsz", "rbuf", "rbufsz", "callback"})
      file << "\t\t" << parameter(*e, p) << ",\n";
    file << "\t\tSEM_TCP_CEP_LOCK" << k << ",\n"
         << "\t\tSEM_TCP_CEP_SBUF_BUSY" << k << ",\n"
         << "\t\tSEM_TCP_CEP_RBUF_READY" << k << ",\n"
         << "\t\tFLG_TCP_CEP" << k << ",\n";
    ++k;
    file << "\t\t},\n";
  }
  file << "\t};\n\n";
}

}  // namespace fuwari
