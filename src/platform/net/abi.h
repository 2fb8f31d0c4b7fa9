/* The C interface between the program and its network module (HTTP client and MD5 digest).
 *
 * The module is a shared object loaded with dlopen on first use, so that a process that sends
 * nothing never maps libcurl, OpenSSL and their libraries. Only plain C data and callbacks cross
 * this boundary: the module carries its own copy of the C++ runtime, and nothing of it may leak
 * into the program or back. */
#ifndef DYNAMICDNS_PLATFORM_NET_ABI_H
#define DYNAMICDNS_PLATFORM_NET_ABI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version 2: perform hands back the final reply's Retry-After header. */
#define DYNAMICDNS_NET_VERSION 2u
#define DYNAMICDNS_NET_ENTRY "dynamicdns_net_module"

/* Bytes that are not NUL-terminated. */
struct dynamicdns_net_text {
  const char* data;
  size_t size;
};

/* Receives bytes; must not unwind (a C++ callee catches everything). */
typedef void (*dynamicdns_net_bytes)(void* context, const char* data, size_t size);

/* Receives a piece of the reply body; returns nonzero to refuse the rest, which aborts the
 * transfer at once (the exchange then fails). Must not unwind. */
typedef int (*dynamicdns_net_sink)(void* context, const char* data, size_t size);

struct dynamicdns_net_request {
  struct dynamicdns_net_text method;
  struct dynamicdns_net_text url;
  struct dynamicdns_net_text body;
  const struct dynamicdns_net_text* headers; /* "Name: value" lines */
  size_t header_count;
  /* Limits: milliseconds, and requests across redirects. */
  long connect_ms;
  long handshake_ms;
  long total_ms;
  long max_requests;
  struct dynamicdns_net_text ca_file;    /* empty: the system's roots */
  struct dynamicdns_net_text user_agent; /* empty: none */
  /* The proxy variables to choose from (the caller reads them, once per process). */
  struct dynamicdns_net_text http_proxy;
  struct dynamicdns_net_text https_proxy;
  struct dynamicdns_net_text no_proxy;
  int ipv4_only; /* resolve and connect over IPv4 only (direct connections) */
};

struct dynamicdns_net_outcome {
  int answered;  /* a reply arrived */
  long status;   /* its HTTP status */
  int cut_short; /* failed after the final reply's headers: its body was cut short */
};

struct dynamicdns_net_v1 {
  unsigned version; /* DYNAMICDNS_NET_VERSION */
  size_t size;      /* sizeof(struct dynamicdns_net_v1) */
  /* Sends the request, following redirects; the reply body goes to sink piece by piece, the
   * final reply's Retry-After header value (when it has one) to retry_after and, when the
   * exchange fails, the reason to error. */
  void (*perform)(const struct dynamicdns_net_request* request, dynamicdns_net_sink sink,
                  void* sink_context, dynamicdns_net_bytes retry_after, void* retry_after_context,
                  dynamicdns_net_bytes error, void* error_context,
                  struct dynamicdns_net_outcome* outcome);
  /* MD5 of size bytes at data into digest; 0 when the digest could not be computed. */
  int (*md5)(const char* data, size_t size, unsigned char digest[16]);
};

/* The one exported symbol of the module, named by DYNAMICDNS_NET_ENTRY. */
typedef const struct dynamicdns_net_v1* (*dynamicdns_net_entry)(void);

#ifdef __cplusplus
}
#endif

#endif
