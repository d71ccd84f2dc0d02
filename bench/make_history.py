"""A data directory of a long history, for the command line's benchmarks:
month files with notes and daily sheets with a few appointments, one month
after the other from January 1990, until the directory holds FILES files
(14,412 by default: 38 years of daily sheets and months).
Usage: make_history.py DIR [FILES]"""

import calendar
import datetime
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import calendar_data  # noqa: E402


def main():
    directory = sys.argv[1]
    wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 14412
    os.makedirs(directory, exist_ok=True)
    year, month, count = 1990, 1, 0
    while count < wanted:
        days = calendar.monthrange(year, month)[1]
        notes = {day: ["Note %d" % day, "of %02d/%02d" % (month, year % 100), ""] for day in range(1, days + 1, 3)}
        month_name = "CAL%d.%d" % (month, year - 1900)
        calendar_data.write(directory, month_name, calendar_data.month_file(year, month, notes))
        count += 1
        for day in range(1, days + 1):
            if count >= wanted:
                break
            date = datetime.date(year, month, day)
            sheet = calendar_data.day_file(date, {
                6: ("y", "Stand-up %d" % day),
                11: (" ", "Review with M\u00fcller"),
                16: ("Y", "Call %02d-%02d" % (month, day)),
            })
            calendar_data.write(directory, "app%02d-%02d.%02d" % (month, day, year - 1900), sheet)
            count += 1
        month += 1
        if month > 12:
            year, month = year + 1, 1
    print("%d files, January 1990 to %s %d" % (count, calendar.month_name[month - 1 or 12], year if month > 1 else year - 1))


if __name__ == "__main__":
    main()
