/* Test stand-in for the stack's definitions: the end-point records. */
#ifndef FUWARI_DEFS_H
#define FUWARI_DEFS_H
typedef unsigned int T_IPV4ADDR;
typedef struct {
  T_IPV4ADDR ipaddr;
  UH portno;
} T_IPV4EP;
typedef struct {
  ATR repatr;
  T_IPV4EP myaddr;
} T_TCP_CREP;
typedef struct {
  ATR cepatr;
  VP sbuf;
  INT sbufsz;
  VP rbuf;
  INT rbufsz;
  FP callback;
  ID semid_lock;
  ID semid_sbufready;
  ID semid_rbufready;
  ID flgid;
} T_TCP_CCEP;
typedef struct {
  ATR cepatr;
  T_IPV4EP myaddr;
  FP callback;
  ID semid_lock;
  ATR reserved1;
  ATR reserved2;
  ID dtqid;
  ID cbdtqid;
} T_UDP_CCEP;
#define IPV4_ADDRANY 0u
#define MAKE_IPV4_ADDR(a, b, c, d) ((T_IPV4ADDR)(((a) << 24) | ((b) << 16) | ((c) << 8) | (d)))
#endif
