#include <t_services.h>
#include "kernel_id.h"
#include "fuwari_id.h"
#include <fuwari_defs.h>
#include <fuwari_config.h>
#include <net/if.h>
#include <net/if_ppp.h>
#include <net/if_loop.h>
#include <net/ethernet.h>
#include <net/net_buf.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <netinet/tcp_timer.h>
#include <netinet/tcp_var.h>
#include <netinet/tcp_fsm.h>
#include <netinet/udp_var.h>

#include "echo.h"
#include <net_app.h>

#ifndef __EMPTY_LABEL
#define __EMPTY_LABEL(x,y)	x y[1]
#endif	/* of #ifndef __EMPTY_LABEL */

#define TNUM_TCP_CREPID	2

const ID tmax_tcp_crepid = (TMIN_TCP_CREPID + TNUM_TCP_CREPID - 1);

T_TCP_CREP tcp_crep[TNUM_TCP_CREPID] = {
	{
		0,
		{ IPV4_ADDRANY, 7 },
		},
	{
		0,
		{ IPV4_ADDRANY, 80 },
		},
	};

#define TNUM_TCP_CCEPID	2

const ID tmax_tcp_ccepid = (TMIN_TCP_CCEPID + TNUM_TCP_CCEPID - 1);

T_TCP_CCEP tcp_ccep[TNUM_TCP_CCEPID] = {
	{
		0,
		tcp_echo_sbuf,
		512,
		tcp_echo_rbuf,
		512,
		( FP ) echo_callback,
		SEM_TCP_CEP_LOCK1,
		SEM_TCP_CEP_SBUF_BUSY1,
		SEM_TCP_CEP_RBUF_READY1,
		FLG_TCP_CEP1,
		},
	{
		0,
		client_sbuf,
		1024,
		client_rbuf,
		1024,
		NADR,
		SEM_TCP_CEP_LOCK2,
		SEM_TCP_CEP_SBUF_BUSY2,
		SEM_TCP_CEP_RBUF_READY2,
		FLG_TCP_CEP2,
		},
	};

#define TNUM_UDP_CCEPID	2

const ID tmax_udp_ccepid = (TMIN_UDP_CCEPID + TNUM_UDP_CCEPID - 1);

T_UDP_CCEP udp_ccep[TNUM_UDP_CCEPID] = {
	{
		0,
		{ MAKE_IPV4_ADDR ( 192 , 168 , 1 , 1 ), 53 },
		( FP ) dns_callback,
		SEM_UDP_CEP_LOCK1,
		TA_NULL,
		TA_NULL,
		DTQ_UDP_RCVQ1,
		DTQ_UDP_CB_RCVQ1,
		},
	{
		0,
		{ IPV4_ADDRANY, 13 },
		NADR,
		SEM_UDP_CEP_LOCK2,
		TA_NULL,
		TA_NULL,
		DTQ_UDP_RCVQ2,
		DTQ_UDP_CB_RCVQ2,
		},
	};

