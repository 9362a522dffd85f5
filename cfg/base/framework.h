// The configurator framework: components run in order with their options,
// the settings tree, bilingual messages and exceptions, deferred deletion,
// multipart output files and the static-API configuration parser.
#pragma once

#include "cfg/base/collection.h"
#include "cfg/base/component.h"
#include "cfg/base/directory.h"
#include "cfg/base/event.h"
#include "cfg/base/exception.h"
#include "cfg/base/id-assignment.h"
#include "cfg/base/message.h"
#include "cfg/base/multipart-stream.h"
#include "cfg/base/option-parameter.h"
#include "cfg/base/parser-component.h"
#include "cfg/base/parser.h"
#include "cfg/base/singleton.h"
#include "cfg/base/static-api.h"
