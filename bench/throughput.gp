# listmin's throughput against input size (bench/run.sh passes data and out).
set terminal pngcairo size 900,540 font ",11"
set output out
set title "listmin: input throughput against input size (flat = cost linear in size)"
set xlabel "input size (MB, log scale)"
set ylabel "throughput (MB/s)"
set logscale x
set yrange [0:*]
set key top left
set grid
plot data using 1:2 with linespoints lw 2 title "listmin < file", \
     data using 1:3 with linespoints lw 2 title "cat file | listmin", \
     data using 1:4 with linespoints lw 2 title "floor < file (read only)", \
     data using 1:5 with linespoints lw 2 title "iostream peer < file"
