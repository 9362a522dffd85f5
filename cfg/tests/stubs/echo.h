/* Test stand-in for the sample application's header. */
extern char tcp_echo_sbuf[], tcp_echo_rbuf[];
extern ER echo_callback();
