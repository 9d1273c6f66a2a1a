// The fault the networking libraries' fault points read in the search
// programs (Runtime/Network/Kit/FaultSeam.h): none unless a test puts one in.
#include "Runtime/Network/Kit/FaultSeam.h"

NetworkFault gNetworkFault = NetworkFault::kNone;
