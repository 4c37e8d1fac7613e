#include "engine/log.h"

int main() {
    engine::StderrSink sink;
    engine::Log::addSink(&sink);
    engine::Log::write("casting: engine demo");
    engine::Log::removeSink(&sink);
    return 0;
}
