/* Test stand-in for the stack's configuration limits. */
#define TMIN_TCP_CREPID 1
#define TMIN_TCP_CCEPID 1
#define TMIN_UDP_CCEPID 1
