// The standard library headers most units of the core include, compiled once
// for the build (the precompiled header of the core's libraries). Only system
// headers: a header of this tree here would rebuild everything whenever it
// changed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
