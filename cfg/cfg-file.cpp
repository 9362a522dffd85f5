// The stack's configuration C file, fuwari_cfg.c: its head, the UDP endpoint
// table and the other tables in their order.
#include "cfg/entry-order.h"
#include "cfg/fuwari.h"

namespace fuwari {

using cfg::Directory;
using cfg::ExceptionMessage;

// Writes fuwari_cfg.c through the FuwariCfg object held in the runtime table: the fixed head, the
// includes named in the configuration, then the TCP and UDP tables. writeBody sets the order and
// hands each table writer the same file object and the directory node with its entries. Output is
// enabled as the last step, after the tables have been written, and only for a file that has a
// name.
void FuwariCfg::writeBody(ConfigurationFileGenerator &generator, Directory &container) {
  cfg::RuntimeObjectTable *table = cfg::Singleton<cfg::RuntimeObjectTable>::getInstance();
  FuwariCfg *file = table->getInstance<FuwariCfg>();
  if (!file)
    ExceptionMessage("Internal error: The stream buffer of fuwari_cfg.c disappeared.",
                     "内部エラー: fuwari_cfg.c 用のファイルストリームが開けません")
        << ExceptionMessage::throwException;
  // The generator creates the ID header together with this file; without it
  // the default name is the one the header would have had.
  FuwariID *ids = table->getInstance<FuwariID>();
  std::string idHeader = ids ? ids->getFilename() : std::string("fuwari_id.h");

  file->movePart("header");
  *file << "#include <t_services.h>\n"
        << "#include \"kernel_id.h\"\n"
        << "#include \"" << idHeader << "\"\n"
        << "#include <fuwari_defs.h>\n"
        << "#include <fuwari_config.h>\n"
        << "#include <net/if.h>\n"
        << "#include <net/if_ppp.h>\n"
        << "#include <net/if_loop.h>\n"
        << "#include <net/ethernet.h>\n"
        << "#include <net/net_buf.h>\n"
        << "#include <netinet/in.h>\n"
        << "#include <netinet/ip.h>\n"
        << "#include <netinet/tcp.h>\n"
        << "#include <netinet/tcp_timer.h>\n"
        << "#include <netinet/tcp_var.h>\n"
        << "#include <netinet/tcp_fsm.h>\n"
        << "#include <netinet/udp_var.h>\n"
        << "\n";

  file->movePart("include");
  // An absent object/include is allowed and adds no lines. Each child's text is written as it
  // stands, so it must carry its own quotes or angle brackets.
  if (Directory *includes = container.findChild("object/include"))
    for (auto &[key, child] : *includes) *file << "#include " << child->toString() << "\n";
  *file << "\n";

  writeTcpRepTable(generator, *file, *container.findNode(true, "object/tcp_create_rep"));
  writeTcpCepTable(generator, *file, *container.findNode(true, "object/tcp_create_cep"));
  writeUdpCepTable(generator, *file, *container.findNode(true, "object/udp_create_cep"));
  if (!file->getFilename().empty()) file->enableOutput();
}

void FuwariCfg::writeUdpCepTable(ConfigurationFileGenerator &, FuwariCfg &file, Directory &node) {
  // Without endpoints the part is not even selected, and neither TNUM_UDP_CCEPID nor the array is
  // written.
  if (node.size() == 0) return;
  file.movePart("udp_create_cep");
  // Three endpoints give TNUM_UDP_CCEPID 3 and a highest ID of TMIN_UDP_CCEPID + 2.
  file << "#define TNUM_UDP_CCEPID\t" << node.size() << "\n\n"
       << "const ID tmax_udp_ccepid = (TMIN_UDP_CCEPID + TNUM_UDP_CCEPID - 1);\n\n";
  file << "T_UDP_CCEP udp_ccep[TNUM_UDP_CCEPID] = {\n";
  // The number in the lock and queue names follows the position in entryOrder, starting at 1, not
  // the entry's id: the third element uses SEM_UDP_CEP_LOCK3 and DTQ_UDP_RCVQ3.
  unsigned k = 1;
  for (auto &[id, e] : entryOrder(node)) {
    file << "\t{\n"
         << "\t\t" << parameter(*e, "cepatr") << ",\n"
         << "\t\t{ " << parameter(*e, "myipaddr") << ", " << parameter(*e, "myportno") << " },\n"
         << "\t\t" << parameter(*e, "callback") << ",\n"
         << "\t\tSEM_UDP_CEP_LOCK" << k << ",\n"
         << "\t\tTA_NULL,\n"
         << "\t\tTA_NULL,\n"
         << "\t\tDTQ_UDP_RCVQ" << k << ",\n"
         << "\t\tDTQ_UDP_CB_RCVQ" << k << ",\n";
    ++k;
    file << "\t\t},\n";
  }
  file << "\t};\n\n";
}

}  // namespace fuwari
