# The overview of every command.
echo ====
help
