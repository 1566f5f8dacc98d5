#pragma once

#include "context/app_context.h"
#include "services/generation/api_service.h"

namespace orv::test {

// The current context's transport and provider layer, for clients and services a test builds by hand.
inline ApiTransport contextTransport()
{
    AppContext &context = AppContext::current();
    return {context.http(), context.apiManager()};
}

} // namespace orv::test
