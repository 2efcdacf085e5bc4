// The process's one AppContext.
#include "net/AppContext.h"

namespace castora3 {

AppContext& appContext()
{
    static AppContext context;
    return context;
}

}  // namespace castora3
