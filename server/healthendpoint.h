#pragma once

#include "apianswer.h"

class Config;

// GET /api/health, without a token: for a service manager or a load balancer. 200 and
// [{"status":"ok","version":...,"store":true}] while the databases answer; 503 with
// "status":"unavailable" and "store":false when they do not, so that a balancer takes the
// instance out of rotation.
ApiAnswer health(Config &config);
