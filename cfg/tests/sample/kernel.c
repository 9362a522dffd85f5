/*
 *  The kernel's object tables for the sample application, as the kernel's
 *  own configurator makes them from fuwari_kern.cfg and the application's
 *  main task: eight semaphores, two event flags and four data queues for
 *  the TCP and UDP end points, numbered in the order they are created.
 *  rinzo_chk checks such tables in the linked kernel.
 */
typedef unsigned int ATR;

typedef struct task_initialization_block {
    ATR tskatr; void *exinf; void (*task)(void); unsigned int ipriority; unsigned int stksz; void *stk;
} TINIB;
typedef struct semaphore_initialization_block {
    ATR sematr; unsigned int isemcnt; unsigned int maxsem;
} SEMINIB;
typedef struct eventflag_initialization_block {
    ATR flgatr; unsigned int iflgptn;
} FLGINIB;
typedef struct dataqueue_initialization_block {
    ATR dtqatr; unsigned int dtqcnt; void *dtq;
} DTQINIB;

#define TA_HLNG 0x00
#define TA_ACT  0x02
#define TA_TFIFO 0x00
#define TA_TPRI 0x01
#define TA_WSGL 0x00
#define CEP_EVT_CLOSED 0x02
#define NUM_DTQ_UDP_RCVQ 1
#define NUM_DTQ_UDP_CB_RCVQ 1

void main_task(void) {}
void _start(void) {}

static char main_stack[1024];

const int _kernel_tmax_tskid = 1;
const TINIB _kernel_tinib_table[] = {
    { TA_HLNG | TA_ACT, 0, main_task, 8, sizeof main_stack, main_stack },
};

const int _kernel_tmax_semid = 8;
const SEMINIB _kernel_seminib_table[] = {
    { TA_TPRI, 1, 1 }, { TA_TPRI, 1, 1 }, { TA_TPRI, 0, 1 },    /* TCP end point 1 */
    { TA_TPRI, 1, 1 }, { TA_TPRI, 1, 1 }, { TA_TPRI, 0, 1 },    /* TCP end point 2 */
    { TA_TPRI, 1, 1 },                                          /* UDP end point 1 */
    { TA_TPRI, 1, 1 },                                          /* UDP end point 2 */
};

const int _kernel_tmax_flgid = 2;
const FLGINIB _kernel_flginib_table[] = {
    { TA_TFIFO | TA_WSGL, CEP_EVT_CLOSED }, { TA_TFIFO | TA_WSGL, CEP_EVT_CLOSED },
};

const int _kernel_tmax_dtqid = 4;
const DTQINIB _kernel_dtqinib_table[] = {
    { TA_TFIFO, NUM_DTQ_UDP_RCVQ, 0 }, { TA_TFIFO, NUM_DTQ_UDP_CB_RCVQ, 0 },
    { TA_TFIFO, NUM_DTQ_UDP_RCVQ, 0 }, { TA_TFIFO, NUM_DTQ_UDP_CB_RCVQ, 0 },
};

/* The sample creates none of the other kinds. */
const int _kernel_tmax_mbxid = 0;
const int _kernel_tmax_mpfid = 0;
const int _kernel_tmax_cycid = 0;
const int _kernel_tnum_inhno = 0;
const int _kernel_tnum_excno = 0;
