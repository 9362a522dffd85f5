/* Test stand-in for the sample application's network header. */
extern char client_sbuf[], client_rbuf[];
extern ER dns_callback();
