# The per-second load of bench/fleet's simulation, default timing against the settings
# recommended for fleets. Called with restore, outage (the data files) and png (the picture):
#   gnuplot -e "restore='...'; outage='...'; png='...'" bench/fleet.gnuplot
# Columns: second, then echo and registration requests for each setting in turn (default first,
# recommended second); outage.dat holds the settings without Retry-After, then with a
# Retry-After of the time left in the outage.
# The settings given to the simulation, so that the columns of the second pass are found.
if (!exists("settings")) settings = 2
set terminal pngcairo size 1400,1000 font ",10"
set output png
set multiplot layout 2,2 title "100,000 agents, period 300 s: requests per second (log scale; seconds without any are left out)"
set logscale y
set yrange [0.8:200000]
set xrange [0:60]
set xlabel "minutes"
set ylabel "requests per second"
set key top right
set grid
minutes(c) = column(c) / 60.0
positive(c) = column(c) > 0 ? column(c) : NaN
set title "(a) power restored: echo service"
plot restore using (minutes(1)):(positive(2)) with impulses lc rgb "#c0392b" title "default", \
     restore using (minutes(1)):(positive(4)) with lines lc rgb "#2471a3" title "recommended"
set title "(a) power restored: registration service"
plot restore using (minutes(1)):(positive(3)) with impulses lc rgb "#c0392b" title "default", \
     restore using (minutes(1)):(positive(5)) with lines lc rgb "#2471a3" title "recommended"
set title "(b) registration service down for 30 min (503): registration service"
set yrange [0.8:100]
set arrow 1 from 30, graph 0 to 30, graph 1 nohead dt 2 lc rgb "#555555"
plot outage using (minutes(1)):(positive(3)) with lines lc rgb "#c0392b" title "default", \
     outage using (minutes(1)):(positive(5)) with lines lc rgb "#2471a3" title "recommended"
# Every pending agent comes back in the second the outage ends: a lone second that a line cannot
# draw, so the seconds above the previous panel's range are drawn as impulses as well.
set title "(b) the same, each 503 with Retry-After: the time left in the outage"
set yrange [0.8:20000]
burst(c) = column(c) > 100 ? column(c) : NaN
set label 1 "every pending agent, in the second\nthe outage ends" at 31, 3000 left
plot outage using (minutes(1)):(positive(3 + 2 * settings)) with lines lc rgb "#c0392b" title "default", \
     outage using (minutes(1)):(positive(5 + 2 * settings)) with lines lc rgb "#2471a3" title "recommended", \
     outage using (minutes(1)):(burst(3 + 2 * settings)) with impulses lw 3 lc rgb "#c0392b" notitle, \
     outage using (minutes(1)):(burst(5 + 2 * settings)) with impulses lc rgb "#2471a3" notitle
unset multiplot
