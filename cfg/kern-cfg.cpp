// The kernel configuration file, fuwari_kern.cfg: the semaphores, event flags
// and data queues the stack's endpoints need from the kernel.
#include "cfg/fuwari.h"

namespace fuwari {

using cfg::Directory;
using cfg::ExceptionMessage;

void FuwariKernCfg::writeBody(ConfigurationFileGenerator &generator, Directory &root) {
  FuwariKernCfg *file = cfg::Singleton<cfg::RuntimeObjectTable>::getInstance()->getInstance<FuwariKernCfg>();
  if (!file)
    ExceptionMessage("Internal error: The stream buffer of fuwari_kern.cfg disappeared.",
                     "内部エラー: fuwari_kern.cfg 用のファイルストリームが開けません")
        << ExceptionMessage::throwException;
  writeTcpRep(generator, *file, *root.findNode(true, "object/tcp_create_rep"));
  writeTcpCep(generator, *file, *root.findNode(true, "object/tcp_create_cep"));
  writeUdpCep(generator, *file, *root.findNode(true, "object/udp_create_cep"));
  if (!file->getFilename().empty()) file->enableOutput();
}

void FuwariKernCfg::writeTcpRep(ConfigurationFileGenerator &, FuwariKernCfg &file, Directory &node) {
  if (node.size() == 0) return;
  file.movePart("tcp_create_rep") << "\n";
}

// The blocks differ only in their number, so they come out for 1 to N
// whatever the names and IDs of the end points are.
void FuwariKernCfg::writeTcpCep(ConfigurationFileGenerator &, FuwariKernCfg &file, Directory &node) {
  if (node.size() == 0) return;
  file.movePart("tcp_create_cep");
  for (std::size_t i = 1; i <= node.size(); ++i)
    file << "CRE_SEM(SEM_TCP_CEP_LOCK" << i << ",{ TA_TPRI, 1, 1 });\n"
         << "CRE_SEM(SEM_TCP_CEP_SBUF_BUSY" << i << ",{ TA_TPRI, 1, 1 });\n"
         << "CRE_SEM(SEM_TCP_CEP_RBUF_READY" << i << ",{ TA_TPRI, 0, 1 });\n"
         << "CRE_FLG(FLG_TCP_CEP" << i << ",{ TA_TFIFO|TA_WSGL, CEP_EVT_CLOSED });\n\n";
}

void FuwariKernCfg::writeUdpCep(ConfigurationFileGenerator &, FuwariKernCfg &file, Directory &node) {
  if (node.size() == 0) return;
  file.movePart("udp_create_cep");
  for (std::size_t i = 1; i <= node.size(); ++i)
    file << "CRE_SEM(SEM_UDP_CEP_LOCK" << i << ",{ TA_TPRI, 1, 1 });\n"
         << "CRE_DTQ(DTQ_UDP_RCVQ" << i << ",{ TA_TFIFO, NUM_DTQ_UDP_RCVQ, NULL });\n"
         << "CRE_DTQ(DTQ_UDP_CB_RCVQ" << i << ",{ TA_TFIFO, NUM_DTQ_UDP_CB_RCVQ, NULL });\n\n";
}

}  // namespace fuwari
