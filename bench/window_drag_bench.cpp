// Building what a drag of many rows carries: the file URIs of 100,000 selected native paths and
// the data object with both formats. A drag must start at once, so this is the whole cost
// between the pointer leaving the window and the drag beginning.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMimeData>
#include <memory>

#include "desktop/file_clipboard.h"

namespace {

QList<QByteArray> Paths(int count) {
    QList<QByteArray> paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i)
        paths << "/home/user/資料/プロジェクト " + QByteArray::number(i % 97) + "/report #" +
                     QByteArray::number(i) + ".txt";
    return paths;
}

void UriListOfRows(benchmark::State& state) {
    const QList<QByteArray> paths = Paths(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kestrel::UriList(paths));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(UriListOfRows)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void DragDataOfRows(benchmark::State& state) {
    const QList<QByteArray> paths = Paths(static_cast<int>(state.range(0)));
    for (auto _ : state) std::unique_ptr<QMimeData> data(kestrel::FileMimeData(paths));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DragDataOfRows)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
