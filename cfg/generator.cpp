// The stack configurator's file generator: the three output files made, named
// by the options, written by their writers, and the ID header's body.
#include <iostream>
#include <vector>

#include "cfg/fuwari.h"

namespace fuwari {

using cfg::Directory;
using cfg::ExceptionMessage;
using cfg::Message;
using cfg::OptionParameter;
using cfg::RuntimeObjectTable;
using cfg::Singleton;

namespace {

OptionParameter &options() { return *Singleton<OptionParameter>::getInstance(); }
RuntimeObjectTable &table() { return *Singleton<RuntimeObjectTable>::getInstance(); }

// The spellings of each file-name option: the key the generator reads, then
// the short and long forms its help text shows.
struct FileOption {
  const char *key;
  const char *shortKey;
  const char *longKey;
};
const FileOption fileOptions[] = {
    {"fuwari_id", "id", "-fuwari_id"},
    {"fuwari_cfg", "cfg", "-fuwari_cfg"},
    {"fuwari_kern_cfg", "kern", "-fuwari_kern_cfg"},
};

template <class T>
struct FileKind;
template <>
struct FileKind<FuwariID> {
  static constexpr const char *key = "fuwari_id";
  static constexpr const char *name = "fuwari_id.h";
  static std::vector<const char *> parts() { return {"header", "body", "footer"}; }
};
template <>
struct FileKind<FuwariCfg> {
  static constexpr const char *key = "fuwari_cfg";
  static constexpr const char *name = "fuwari_cfg.c";
  static std::vector<const char *> parts() {
    return {"header", "include", "define", "tcp_create_rep", "tcp_create_cep", "udp_create_cep"};
  }
};
template <>
struct FileKind<FuwariKernCfg> {
  static constexpr const char *key = "fuwari_kern_cfg";
  static constexpr const char *name = "fuwari_kern.cfg";
  static std::vector<const char *> parts() { return {"header", "tcp_create_rep", "tcp_create_cep", "udp_create_cep"}; }
};

void writeInitialText(FuwariID &file) {
  file.movePart("header") << "#ifndef _FUWARI_ID_H_\n#define _FUWARI_ID_H_\n\n";
  file.movePart("footer") << "\n#endif\t/* of _FUWARI_ID_H_*/\n";
}

void writeInitialText(FuwariCfg &file) {
  file.movePart("define");
  bool nonzero = !options().findFlag("z").getKey().empty();
  nonzero = !options().findFlag("-nonzero").getKey().empty() || nonzero;
  if (!nonzero) file << "#ifndef __EMPTY_LABEL\n#define __EMPTY_LABEL(x,y)\tx y[1]\n#endif\t/* of #ifndef __EMPTY_LABEL */\n\n";
}

void writeInitialText(FuwariKernCfg &) {}

template <class T>
T *createFile() {
  std::string name = ConfigurationFileGenerator::getFilename(FileKind<T>::key, FileKind<T>::name);
  if (T *old = table().template getInstance<T>()) delete old;
  T *object = new (std::nothrow) T;
  if (!object)
    ExceptionMessage("Internal error : Object creation failure [createInstance]",
                     "内部エラー : オブジェクト生成時エラー [createInstance]")
        << ExceptionMessage::throwException;
  object->setFilename(name);
  if (!name.empty()) object->disableOutput();
  for (const char *part : FileKind<T>::parts()) object->createPart(part);

  cfg::CreationEvent<T> event;
  event.instance = object;
  cfg::Event<cfg::CreationEvent<T>>::raise(event);
  object = event.instance;
  if (!object)
    ExceptionMessage("Internal error: fuwari_cfg event handler eliminates the instance.",
                     "内部エラー: fuwari_cfg のハンドラがインスタンスを削除した")
        << ExceptionMessage::throwException;
  if (table().template getInstance<T>() != object)
    ExceptionMessage("Internal error: fuwari_cfg event handler create the illegal instance.",
                     "内部エラー: fuwari_cfg のハンドラが不正なインスタンスを生成した")
        << ExceptionMessage::throwException;
  writeInitialText(*object);
  return object;
}

}  // namespace

FuwariID *FuwariID::createInstance() { return createFile<FuwariID>(); }
FuwariCfg *FuwariCfg::createInstance() { return createFile<FuwariCfg>(); }
FuwariKernCfg *FuwariKernCfg::createInstance() { return createFile<FuwariKernCfg>(); }

ConfigurationFileGenerator::ConfigurationFileGenerator() : Component(8) {}

void ConfigurationFileGenerator::parseOption(Directory &) {
  if (findOption("h", "help")) {
    std::cout << '\n'
              << Message("FUWARI configuration file generator\n"
                         "  -id,  --fuwari_id      =filename : Specify the name of ID assignment file\n"
                         "  -cfg, --fuwari_cfg     =filename : Specify the name of FUWARI configuration file\n"
                         "  -kern,--fuwari_kern_cfg=filename : Specify the name of FUWARI kernel configuration file\n"
                         "  -z,   --nonzero                 : Do not output __EMPTY_LABEL macro and related "
                         "definitions\n",
                         "FUWARI 構成ファイルの生成\n"
                         "  -id,  --fuwari_id      =ファイル名 : ID 割当ファイルの名前を指定します。\n"
                         "  -cfg, --fuwari_cfg     =ファイル名 : FUWARI 構成ファイルの名前を指定します。\n"
                         "  -kern,--fuwari_kern_cfg=ファイル名 : FUWARI カーネル構成ファイルの名前を指定します。\n"
                         "  -z,   --nonzero                   : __EMPTY_LABEL マクロの使用を制限します。\n")
                     .str();
    return;
  }
  FuwariID::createInstance();
  FuwariCfg::createInstance();
  FuwariKernCfg::createInstance();
  activateComponent(this);
}

void ConfigurationFileGenerator::body(Directory &root) {
  FuwariID::writeBody(*this, root);
  FuwariCfg::writeBody(*this, root);
  FuwariKernCfg::writeBody(*this, root);
}

std::string singleFilename(const std::string &key, const OptionParameter::OptionItem &values,
                           const std::string &given) {
  if (values.countValues() != 1)
    ExceptionMessage("-% should have just ONE filename, but [%] was given.",
                     "-%オプションに指定できるファイルは 1 つのみ : [%] が指定された")
        << key << given << ExceptionMessage::throwException;
  std::string name = values.getValueList().front();
  if (name.empty())
    ExceptionMessage("-% has illegal filename.", "-%オプションに渡されたファイル名は不正")
        << key << ExceptionMessage::throwException;
  return name;
}

std::string ConfigurationFileGenerator::getFilename(const std::string &key, const std::string &dflt) {
  // The key itself, and the two spellings the help text shows for it.
  std::vector<std::string> keys{key};
  for (const FileOption &o : fileOptions)
    if (key == o.key) keys = {o.key, o.shortKey, o.longKey};
  std::string first, given;
  OptionParameter::OptionItem values;
  for (const std::string &k : keys) {
    OptionParameter::OptionItem item = options().find(k, true);
    if (item.getKey().empty()) continue;
    if (first.empty()) first = k;
    given += (given.empty() ? "" : " ") + item.asGiven();
    values.mergeValue(item);
  }
  if (first.empty()) return dflt;
  return singleFilename(first, values, given);
}

void FuwariID::writeBody(ConfigurationFileGenerator &, Directory &root) {
  FuwariID *file = table().getInstance<FuwariID>();
  if (!file)
    ExceptionMessage("Internal error: The stream buffer of fuwari_id.h disappeared.",
                     "内部エラー: fuwari_id.h 用のファイルストリームが開けません")
        << ExceptionMessage::throwException;
  file->movePart("body");
  if (Directory *ids = root.findChild("/identifier"))
    for (auto &[name, node] : *ids) *file << "#define " << name << "\t" << node->toInteger(0) << "\n";
  if (!file->getFilename().empty()) file->enableOutput();
}

}  // namespace fuwari
