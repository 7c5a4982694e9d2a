#include "message/mailmessage.h"
