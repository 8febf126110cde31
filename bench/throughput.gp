# listmin's throughput and time against input size (bench/run.sh passes data and out).
set terminal pngcairo size 1100,480 font ",10"
set output out
set multiplot layout 1,2 title "listmin on one list of 1-10 digit values: cost linear in input size"
set logscale x
set grid
set xlabel "input size (MB)"
set key top left
set title "throughput (flat once start-up is paid off)"
set ylabel "MB/s (log scale)"
set logscale y
plot data using 1:2 with linespoints lw 2 title "listmin < file", \
     data using 1:3 with linespoints lw 2 title "cat file | listmin", \
     data using 1:4 with linespoints lw 2 title "floor < file (read only)", \
     data using 1:5 with linespoints lw 2 title "iostream peer < file"
set title "time (a line of slope 1 is linear cost)"
set ylabel "ms (log scale)"
plot data using 1:($1/$2*1000) with linespoints lw 2 title "listmin < file", \
     data using 1:($1/$3*1000) with linespoints lw 2 title "cat file | listmin", \
     data using 1:($1/$4*1000) with linespoints lw 2 title "floor < file (read only)", \
     data using 1:($1/$5*1000) with linespoints lw 2 title "iostream peer < file"
unset multiplot
