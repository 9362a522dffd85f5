#ifndef _FUWARI_ID_H_
#define _FUWARI_ID_H_

#define TCP_CLIENT_CEP	2
#define TCP_ECHO_CEP	1
#define TCP_ECHO_REP	1
#define UDP_DAYTIME_CEP	2
#define UDP_DNS_CEP	1

#endif	/* of _FUWARI_ID_H_*/
