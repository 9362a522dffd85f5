/* Test stand-in: the kernel objects the kernel configuration creates for
 * two TCP and two UDP end points. */
#define SEM_TCP_CEP_LOCK1 1
#define SEM_TCP_CEP_LOCK2 2
#define SEM_TCP_CEP_SBUF_BUSY1 3
#define SEM_TCP_CEP_SBUF_BUSY2 4
#define SEM_TCP_CEP_RBUF_READY1 5
#define SEM_TCP_CEP_RBUF_READY2 6
#define SEM_UDP_CEP_LOCK1 7
#define SEM_UDP_CEP_LOCK2 8
#define FLG_TCP_CEP1 1
#define FLG_TCP_CEP2 2
#define DTQ_UDP_RCVQ1 1
#define DTQ_UDP_RCVQ2 2
#define DTQ_UDP_CB_RCVQ1 3
#define DTQ_UDP_CB_RCVQ2 4
